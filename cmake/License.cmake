# The copyright and the licence, read from LICENSE, so that the package's
# copyright file and every program's --version tell the story LICENSE tells:
#   VELDORIN_COPYRIGHT      its copyright line without "Copyright (c) "
#   VELDORIN_LICENSE_NAME   its first line ("MIT License") without " License"
#   VELDORIN_LICENSE_TEXT   the licence text in Debian's copyright format, each
#                           line indented by one blank, an empty one as " ."
file(READ ${PROJECT_SOURCE_DIR}/LICENSE VELDORIN_LICENSE)
if(NOT VELDORIN_LICENSE MATCHES "^([^\n]+) License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not begin with a line 'NAME License', an empty line, a line "
                      "'Copyright (c) ...' and an empty line before the licence text")
endif()
set(VELDORIN_LICENSE_NAME "${CMAKE_MATCH_1}")
set(VELDORIN_COPYRIGHT "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" VELDORIN_LICENSE_TEXT "${CMAKE_MATCH_3}")
string(REPLACE "\n" "\n " VELDORIN_LICENSE_TEXT " ${VELDORIN_LICENSE_TEXT}")
# Both go into a C++ string literal as they stand.
if(VELDORIN_COPYRIGHT MATCHES "[\"\\\\]" OR VELDORIN_LICENSE_NAME MATCHES "[\"\\\\]")
  message(FATAL_ERROR "the copyright line and the licence name in LICENSE may hold no quote or backslash")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
