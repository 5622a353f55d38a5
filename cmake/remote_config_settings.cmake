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

# Where the remote configuration is published (an https URL or a DNS name each; a build names them), the
# built-in update location and the DNS-over-HTTPS resolvers. The service keeps them masked in the binary.
set(MORVANE_CONFIG_SOURCE_0 "" CACHE STRING "First remote-configuration source: an https URL or a DNS name")
set(MORVANE_CONFIG_SOURCE_1 "" CACHE STRING "Second remote-configuration source: an https URL or a DNS name")
set(MORVANE_UPDATE_URL "" CACHE STRING "Built-in location of the application-update document")
set(MORVANE_DOH_RESOLVER_0 "https://dns.alidns.com/resolve" CACHE STRING "First raced DNS-over-HTTPS resolver (JSON API)")
set(MORVANE_DOH_RESOLVER_1 "https://doh.pub/dns-query" CACHE STRING "Second raced DNS-over-HTTPS resolver (JSON API)")
set(MORVANE_DOH_RESOLVER_2 "https://cloudflare-dns.com/dns-query" CACHE STRING "DNS-over-HTTPS resolver asked when both raced ones give nothing")
if(NOT MORVANE_CONFIG_MASK_BYTE)
  string(RANDOM LENGTH 2 ALPHABET "123456789abcdef" _morvane_mask)
  set(MORVANE_CONFIG_MASK_BYTE "${_morvane_mask}" CACHE STRING "Mask byte of the built-in locations (two hex digits)")
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/remote_config/config_service_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/config_service_settings.h @ONLY)
