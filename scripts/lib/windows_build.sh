# Sourced by scripts: configure_windows_build FOLDER [CMAKE-ARGS...] configures
# the mingw-w64 cross build of the launcher with its window in FOLDER, with Qt
# for Windows from scripts/build-qt-windows (built on first use, then cached).
configure_windows_build() {
  local folder=$1; shift
  local qt_prefix
  qt_prefix=$(scripts/build-qt-windows | tail -n 1)
  cmake -S . -B "$folder" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_UI=ON -DZELVO_BUILD_BENCH=OFF \
    -DZELVO_QT_PREFIX="$qt_prefix" "$@"
}
