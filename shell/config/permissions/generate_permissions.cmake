# Turns the permission lists of this folder into C++ tables (run with cmake -P).
#   -DMANIFESTS=<list of manifest files> -DGRANTS=<grants file> -DOUT=<.cpp file>
#
# Every permission comes from one command: "allow-" and "deny-" followed by the
# command with each "_" turned into "-".

cmake_minimum_required(VERSION 3.25)

function(fail file message)
  message(FATAL_ERROR "${file}: ${message}")
endfunction()

# Reads a list file into statements: comments and blank lines dropped, blanks squeezed.
function(read_statements file out)
  file(STRINGS ${file} raw)
  set(statements "")
  foreach(line IN LISTS raw)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    if(NOT line STREQUAL "")
      list(APPEND statements "${line}")
    endif()
  endforeach()
  set(${out} "${statements}" PARENT_SCOPE)
endfunction()

set(manifest_rows "")
set(entry_rows "")
set(member_rows "")
string(REPLACE "," ";" MANIFESTS "${MANIFESTS}")

foreach(file IN LISTS MANIFESTS)
  read_statements(${file} statements)
  list(POP_FRONT statements first)
  if(NOT first MATCHES "^manifest ([^ ]+)$")
    fail(${file} "must begin with 'manifest KEY'")
  endif()
  set(key "${CMAKE_MATCH_1}")
  set(has_default "true")
  set(has_members "false")
  set(commands "")
  set(identifiers "")
  foreach(statement IN LISTS statements)
    if(statement STREQUAL "no-default-group")
      set(has_default "false")
      continue()
    elseif(statement MATCHES "^include ([^ ]+)$")
      set(has_members "true")
      string(APPEND member_rows "    {\"${key}\", \"${CMAKE_MATCH_1}\"},\n")
      continue()
    elseif(statement MATCHES "^([a-z0-9_]+)( default)?$")
      set(command "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_1}")
      set(in_default "${CMAKE_MATCH_2}")
      if(command IN_LIST commands)
        fail(${file} "command '${command}' declared twice")
      endif()
      list(APPEND commands "${command}")
    elseif(statement MATCHES "^([a-z0-9_-]+) = ([a-z0-9_]+)$")
      set(name "${CMAKE_MATCH_1}")
      set(command "${CMAKE_MATCH_2}")
      set(in_default "")
      if(NOT command IN_LIST commands)
        fail(${file} "'${name}' names '${command}', which is not declared before it")
      endif()
    else()
      fail(${file} "cannot read '${statement}'")
    endif()
    string(REPLACE "_" "-" name "${name}")
    if(name IN_LIST identifiers)
      fail(${file} "permission name '${name}' declared twice")
    endif()
    list(APPEND identifiers "${name}")
    string(APPEND entry_rows "    {\"${key}\", \"allow-${name}\", \"${command}\", true},\n")
    string(APPEND entry_rows "    {\"${key}\", \"deny-${name}\", \"${command}\", false},\n")
    if(in_default)
      if(has_default STREQUAL "false")
        fail(${file} "'${command}' is marked default, but the manifest has no default group")
      endif()
      set(has_members "true")
      string(APPEND member_rows "    {\"${key}\", \"allow-${name}\"},\n")
    endif()
  endforeach()
  if(has_members AND has_default STREQUAL "false")
    fail(${file} "a manifest without a default group has no default members")
  endif()
  string(APPEND manifest_rows "    {\"${key}\", ${has_default}},\n")
endforeach()

read_statements(${GRANTS} statements)
set(window_rows "")
set(origin_rows "")
set(permission_rows "")
foreach(statement IN LISTS statements)
  if(statement MATCHES "^window ([^ ]+)$")
    string(APPEND window_rows "    \"${CMAKE_MATCH_1}\",\n")
  elseif(statement MATCHES "^origin ([^ \"\\\\]+)$")
    string(APPEND origin_rows "    \"${CMAKE_MATCH_1}\",\n")
  elseif(statement MATCHES "^permission ([^ ]+)$")
    string(APPEND permission_rows "    \"${CMAKE_MATCH_1}\",\n")
  else()
    fail(${GRANTS} "cannot read '${statement}'")
  endif()
endforeach()

set(content "// Generated from shell/config/permissions by generate_permissions.cmake; do not edit.
#include \"permission_tables.h\"

namespace norvale::shell_config::tables {
namespace {

constexpr ManifestRow kManifests[] = {
${manifest_rows}};

constexpr EntryRow kEntries[] = {
${entry_rows}};

constexpr MemberRow kDefaultMembers[] = {
${member_rows}};

constexpr std::string_view kGrantWindows[] = {
${window_rows}};

constexpr std::string_view kGrantOrigins[] = {
${origin_rows}};

constexpr std::string_view kGrantPermissions[] = {
${permission_rows}};

}  // namespace

std::span<const ManifestRow> manifests() { return kManifests; }
std::span<const EntryRow> entries() { return kEntries; }
std::span<const MemberRow> default_group_members() { return kDefaultMembers; }
std::span<const std::string_view> grant_windows() { return kGrantWindows; }
std::span<const std::string_view> grant_origins() { return kGrantOrigins; }
std::span<const std::string_view> grant_permissions() { return kGrantPermissions; }

}  // namespace norvale::shell_config::tables
")
# Rewriting an unchanged file would rebuild everything that depends on it.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUT} "${content}")
