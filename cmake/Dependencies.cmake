# Every third-party library comes from Debian packages (scripts/setup-debian.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Tags of the catalogue's media files (src/library/catalogue).
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The host windows of the toolkit (src/gui/host).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The picture codecs of the graphics layer.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# Scan-line JPEG decoding with bounded memory (graphics/picture_sampler).
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(GIF REQUIRED)
# QR codes of the display program.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# The display program's conversion of its decoded YUV frames into BGRA.
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
find_package(CURL REQUIRED)
# The HTTP tests' scripted peer (tests/CMakeLists.txt links it into that suite only).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(GTest)
find_package(benchmark QUIET)
# Only the benchmarks compare against these.
find_package(nlohmann_json QUIET)
find_package(simdjson QUIET)
find_package(spdlog QUIET)
pkg_check_modules(KISSFFT QUIET IMPORTED_TARGET kissfft-float)
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
# pixman: the reference of the image-list scaling benchmark only.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
# The MariaDB client library: the stand-in back end's database engine (tools/standins), and the reference
# for SQL escaping in the row-set benchmarks.
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# Password hashing of the sign-in (src/data/backend).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
