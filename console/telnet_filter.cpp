#include "console/telnet_filter.h"

namespace {

constexpr unsigned char iac = 255;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
constexpr unsigned char will = 251;
constexpr unsigned char dont = 254;

enum : int { in_data, after_iac, in_option, in_subnegotiation, after_subnegotiation_iac };

}  // namespace

bool telnet_data(TelnetFilter& filter, unsigned char byte)
{
    switch (filter.state) {
    case in_data:
        if (byte == iac) {
            filter.state = after_iac;
            return false;
        }
        return true;
    case after_iac:
        if (byte == iac) {
            filter.state = in_data;
            return true;  // a data byte 255, doubled on the wire
        }
        filter.state = byte >= will && byte <= dont ? in_option : byte == sb ? in_subnegotiation : in_data;
        return false;
    case in_option:
        filter.state = in_data;
        return false;
    case in_subnegotiation:
        filter.state = byte == iac ? after_subnegotiation_iac : in_subnegotiation;
        return false;
    default:
        // IAC SE ends it; IAC IAC is a 255 inside it, and anything else
        // after an IAC there is taken as part of it too.
        filter.state = byte == se ? in_data : in_subnegotiation;
        return false;
    }
}
