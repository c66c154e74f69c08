// The program's string table: texts addressed by number, as the error
// constructor and the fault texts look them up.
#pragma once

#include <cstdint>
#include <string>

namespace bastrel {

// The text stored under id, or an empty text when there is none.
std::string LoadString(uint32_t id);

}  // namespace bastrel

namespace bastrel {
// The stored text itself (null when absent); safe to call from a fault handler
// once the table has been touched.
const char* LoadStringRaw(uint32_t id);
}  // namespace bastrel
