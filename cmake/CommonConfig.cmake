# SPDX-License-Identifier: GPL-3.0-or-later
# Flags every Karvel target shares: C++20, a warning-free build, optional sanitizers.
add_library(karvel_common INTERFACE)
target_compile_features(karvel_common INTERFACE cxx_std_20)
target_compile_options(karvel_common INTERFACE -Wall -Wextra -pedantic -Wshadow -Wnon-virtual-dtor
                                               -Woverloaded-virtual -Wold-style-cast -Wformat=2)
if(KARVEL_WERROR)
    target_compile_options(karvel_common INTERFACE -Werror)
endif()
if(KARVEL_SANITIZE)
    target_compile_options(karvel_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
    target_link_options(karvel_common INTERFACE -fsanitize=address,undefined)
endif()
