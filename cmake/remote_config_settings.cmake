# Build settings of the remote configuration: the AES material of its payload, written into a generated
# header that only the payload decoder (and its test) include.

# AES-128-CBC material of the remote-configuration payload: 16 bytes each, as the publisher uses them.
set(MORVANE_OSS_AES_KEY "b1d5e7f9a3c6b2d4" CACHE STRING "AES-128 key of the remote configuration payload (16 ASCII characters)")
set(MORVANE_OSS_AES_IV "e2b8d1f6c3a9b5d7" CACHE STRING "AES-128-CBC IV of the remote configuration payload (16 ASCII characters)")
mark_as_advanced(MORVANE_OSS_AES_KEY MORVANE_OSS_AES_IV)
set(_oss_defines "")
foreach(_name KEY IV)
  set(_value "${MORVANE_OSS_AES_${_name}}")
  string(LENGTH "${_value}" _length)
  if(NOT _length EQUAL 16 OR NOT _value MATCHES "^[ -~]+$")
    message(FATAL_ERROR "MORVANE_OSS_AES_${_name} must be exactly 16 ASCII characters")
  endif()
  # Written as byte lists, so no character of a key can break the C++ text.
  string(HEX "${_value}" _hex)
  string(REGEX REPLACE "(..)" "0x\\1, " _bytes "${_hex}")
  string(REGEX REPLACE ", $" "" _bytes "${_bytes}")
  string(APPEND _oss_defines "#define MORVANE_OSS_AES_${_name}_BYTES ${_bytes}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/oss_build_settings.h
     CONTENT "#pragma once\n// Generated from the build settings; do not edit.\n${_oss_defines}" @ONLY)
target_include_directories(app_base PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
