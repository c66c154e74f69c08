/*
 * Keeps a fixed map from numbers to message texts, which LoadString and LoadStringRaw search in
 * the same way. Both reach the map through Table(), which builds it on first use. They differ in
 * what they return: one makes a fresh std::string for ordinary callers, the other hands out the
 * stored pointer and allocates nothing once the map exists. Nothing changes the map after it is
 * built, so lookups need no lock.
 */
#include "string_table.h"

#include <unordered_map>

namespace bastrel {

namespace {

// Bastrel's own strings. The fault texts keep their line breaks as stored.
const std::unordered_map<uint32_t, const char*>& Table() {
  // Built on the first call, under the language's guard for function-local statics, so threads
  // racing here still get one map. Building it allocates memory, which is why a first lookup must
  // come before a fault handler relies on it. Keys must be unique: an id listed twice would keep
  // just one of its texts.
  static const std::unordered_map<uint32_t, const char*> table = {
      {7001,
       "The thread tried to read from or write to a virtual address for which it does not have the "
       "appropriate access."},
      {7002,
       "The thread tried to read or write data that is misaligned on \nhardware that does not provide "
       "alignment. For example, \n16-bit values must be aligned on 2-byte boundaries; 32-bit \nvalues on "
       "4-byte boundaries, and so on."},
      {7003, "A breakpoint was encountered."},
      {7004, "A trace trap or other single-instruction mechanism signaled that one instruction has been executed."},
      {7005,
       "The thread tried to access an array element that is out of \nbounds and the underlying hardware "
       "supports bounds \nchecking."},
      {7006,
       "One of the operands in a floating-point operation is denormal.\n A denormal value is one that is too "
       "small to \nrepresent as a standard floating-point value."},
      {7007, "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
      {7008, "The result of a floating-point operation cannot be represented exactly as a decimal fraction."},
      {7009, "Invalid floating-point operation."},
      {7010,
       "The exponent of a floating-point operation is greater than the magnitude allowed by the "
       "corresponding type."},
      {7011, "The stack overflowed or underflowed as the result of a floating-point operation."},
      {7012,
       "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding "
       "type."},
      {7013, "The thread tried to divide an integer value by an integer divisor of zero."},
      {7014, "The result of an integer operation caused a carry out of the most significant bit of the result."},
      {7015,
       "The thread tried to execute an instruction whose operation is not allowed in the current machine "
       "mode."},
      {7016,
       "The thread tried to access a page that was not present, and\n the system was unable to load the "
       "page. For example, this \nexception might occur if a network connection is lost while \nrunning a "
       "program over the network."},
      {7017, "The thread tried to execute an invalid instruction."},
      {7018, "The thread tried to continue execution after a noncontinuable exception occurred."},
      {7019, "The thread used up its stack."},
      {7020, "An exception handler returned an invalid disposition to the exception dispatcher."},
      {7021, "The thread try to use invalid system handle."},
  };
  return table;
}

}  // namespace

// A missing id and a stored empty text would look alike here: 7003 gives the breakpoint text, 7022
// gives an empty string.
std::string LoadString(uint32_t id) {
  auto it = Table().find(id);
  return it == Table().end() ? std::string() : std::string(it->second);
}

// The pointer refers to a string literal, so it stays valid for the life of the program and must
// not be freed.
const char* LoadStringRaw(uint32_t id) {
  auto it = Table().find(id);
  return it == Table().end() ? nullptr : it->second;
}

}  // namespace bastrel
