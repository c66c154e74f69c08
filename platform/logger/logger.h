// Everything a host or a library needs to log: LogEvent, the manager, the
// logger base, the file logger and the event item.
#pragma once

#include "platform/logger/common_logger.h"
#include "platform/logger/file_logger.h"
#include "platform/logger/log_item.h"
#include "platform/logger/logger_manager.h"
#include "platform/logger/stdl_string.h"
