// Building large results at memory speed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellora::internal {

// Makes `out` (empty) hold room for `capacity` bytes. A large buffer is
// advised to the system as one to be written whole, so that filling it costs
// few page faults; the contents are as with a plain reserve.
void ReserveForWrite(std::string& out, std::size_t capacity);

// A new string holding `bytes`, made through ReserveForWrite.
std::string CopyOf(std::string_view bytes);

}  // namespace pellora::internal
