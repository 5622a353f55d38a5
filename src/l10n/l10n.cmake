# Message catalogues and their accessors, attached to app_base.
# Every l10n/intl/*.json is built in under :/l10n/intl/, so a new language is one new file. The accessors
# of AppLocalizations are generated from accessor_keys.txt and the English catalogue into the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(l10n_dir ${CMAKE_CURRENT_SOURCE_DIR}/l10n)
set(l10n_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(l10n_accessors ${l10n_generated}/l10n/message_accessors.h ${l10n_generated}/l10n/message_accessors.cpp)

file(GLOB l10n_catalogues CONFIGURE_DEPENDS ${l10n_dir}/intl/*.json)
set(l10n_generator_inputs ${l10n_dir}/generate_accessors.py ${l10n_dir}/accessor_keys.txt)
if(EXISTS ${l10n_dir}/intl/en.json)
  list(APPEND l10n_generator_inputs ${l10n_dir}/intl/en.json)
endif()

add_custom_command(
  OUTPUT ${l10n_accessors}
  COMMAND Python3::Interpreter ${l10n_dir}/generate_accessors.py
          --keys ${l10n_dir}/accessor_keys.txt --english ${l10n_dir}/intl/en.json --out-dir ${l10n_generated}/l10n
  DEPENDS ${l10n_generator_inputs}
  COMMENT "Generating message accessors"
  VERBATIM)
target_sources(app_base PRIVATE ${l10n_accessors})
target_include_directories(app_base PUBLIC ${l10n_generated})

if(l10n_catalogues)
  qt_add_resources(app_base l10n_catalogues PREFIX /l10n/intl BASE ${l10n_dir}/intl FILES ${l10n_catalogues})
endif()
