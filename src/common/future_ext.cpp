/*
 * Gives the time-limit and retry errors their fixed what() texts.
 */
#include "common/future_ext.h"

TimeoutError::TimeoutError() : std::runtime_error("time limit exceeded") {}

RetryError::RetryError() : std::runtime_error("retry error") {}
