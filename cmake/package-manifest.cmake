# SPDX-License-Identifier: Apache-2.0
# Run by CPack after it has installed the project into its staging directory, before it packs.
# That install writes the build directory's install_manifest.txt with the paths the package
# installs (/usr/bin/tarnel, ...), not the staged ones: a manifest that someone later hands to rm
# to undo a `cmake --install` would take the installed package's files away. No manifest is
# better than that one.
file(REMOVE "${CPACK_TARNEL_BINARY_DIR}/install_manifest.txt")
