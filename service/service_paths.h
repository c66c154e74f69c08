// Names the service shares with its settings editors.
#pragma once

inline constexpr const char* kServiceName = "Corvane";
inline constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters";
