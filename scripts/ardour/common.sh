# Shell functions the Ardour checks share; sourced, not run.

# install_and_scan <build folder>: copies the bundle to ~/.vst3, where Ardour looks for VST3 bundles (and
# where scripts/render-demo.sh installs it too), and has Ardour's own scanner index it.
install_and_scan() {
  mkdir -p "$HOME/.vst3"
  rm -rf "$HOME/.vst3/Wendarium.vst3"
  cp -r "$1/Wendarium.vst3" "$HOME/.vst3/"
  # Ardour trusts its scan cache only when the cache is not older than the module; the cache's time has
  # whole seconds, so the bundle's time is set to a whole second too.
  find "$HOME/.vst3/Wendarium.vst3" -exec touch -h -d "@$(($(date +%s) - 2))" {} +
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Wendarium.vst3"
}
