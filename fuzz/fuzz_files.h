// Scratch files for the fuzz targets, on a memory file system where there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// A directory of this process's own, made on first use, with a trailing "/".
const std::string& scratch_directory();

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string read_bytes(const std::string& path);

/// Removes the files in the folder at path, which may not be there yet.
void empty_folder(const std::string& path);

/// Sends stdout to /dev/null, so that the tool's console text does not flood the fuzzer's.
void silence_stdout();
