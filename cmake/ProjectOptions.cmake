# Compile options shared by every target of the project.
add_library(orrisweave_options INTERFACE)
target_compile_options(orrisweave_options INTERFACE -Wall -Wextra -Wpedantic)
if(ORRISWEAVE_WERROR)
  target_compile_options(orrisweave_options INTERFACE -Werror)
endif()
# Qt without implicit casts from byte strings and without its macro keywords.
target_compile_definitions(orrisweave_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_KEYWORDS
  QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
if(ORRISWEAVE_SANITIZE)
  target_compile_options(orrisweave_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orrisweave_options INTERFACE -fsanitize=address,undefined)
  # The sanitizers do not see a read of an empty optional, an index out of range or a bad
  # iterator in the standard library; its own assertions stop the test that does it.
  target_compile_definitions(orrisweave_options INTERFACE _GLIBCXX_ASSERTIONS)
endif()
orrisweave_precompile(orrisweave_options <algorithm> <chrono> <functional> <map> <memory>
  <optional> <string> <unordered_map> <variant> <vector>)
