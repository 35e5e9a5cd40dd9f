# SPDX-License-Identifier: GPL-3.0-or-later
# The reverse-DNS application id from the host of the maker's site: https://karvel.example.org
# gives org.example.karvel. It names the desktop entry, the icon and the AppStream metainfo.
function(karvel_application_id site out_var)
    if(NOT site MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/:?#]+)")
        message(FATAL_ERROR "KARVEL_MAKER_SITE has no host: ${site}")
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" host)
    # AppStream ids take letters, digits and underscores between the dots.
    string(REGEX REPLACE "[^a-z0-9.]" "_" host "${host}")
    string(REPLACE "." ";" labels "${host}")
    list(REVERSE labels)
    list(JOIN labels "." id)
    set(${out_var} "${id}" PARENT_SCOPE)
endfunction()
