# Installation of the documentation and completions, and the Debian package (CPack).
