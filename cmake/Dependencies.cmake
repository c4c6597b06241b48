# Every third-party library comes from Debian packages (scripts/setup-debian.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)
find_package(GTest)
find_package(benchmark QUIET)
