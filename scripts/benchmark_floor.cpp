// The floor scripts/benchmark holds the tools to: a bare loop of the calls
// they would make per record, one pread of each record (the report's), or a
// pread and a 20-byte pwrite (the door's, and a restore's of every record),
// then one fsync. Prints the loop's seconds.
// Usage: benchmark_floor LIST [write]
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    const bool write = argc > 2;
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        return 1;
    }
    const long last = lseek(fd, 0, SEEK_END) / 1024 - 1;
    unsigned char record[1024];
    const auto start = std::chrono::steady_clock::now();
    for (long r = 1; r <= last; ++r) {
        if (pread(fd, record, sizeof record, r * 1024) != 1024) {
            return 1;
        }
        record[587] ^= 1;
        if (write && pwrite(fd, record + 587, 20, r * 1024 + 587) != 20) {
            return 1;
        }
    }
    if (write && fsync(fd) != 0) {
        return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return close(fd);
}
