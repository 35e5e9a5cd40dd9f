# SPDX-License-Identifier: GPL-3.0-or-later
# Each library is included by a path that starts with its own folder ("core/engine/SieveRun.h",
# "gui/wizard/MainWindow.h"), and a target sees only the folders of the libraries it links: the
# build tree holds one include root per library with a single link to that library's folder, so
# an include of a layer above fails to compile.
function(karvel_include_root target prefix)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${prefix} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${prefix} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
