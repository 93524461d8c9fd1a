# Which subsystem folder under src/ may include which: one row per folder (the parts of src/os/
# count as folders of their own), one edge per line. src/CMakeLists.txt links each folder's
# target to what its row lists, and the include check (check_includes.cmake) refuses any
# `#include "<folder>/..."` that the including file's row does not list. An edge marked "cycle"
# closes a cycle in the table; the check warns about every cycle until its edge is removed here.
set(KORVO_LAYERS
  base
  os/com os/process os/files os/window os/ddraw os/fonts os/dinput os/decoders os/image
  os/sound os/media os/winsock os/dplay
  core platform graphics input audio io net host)

set(KORVO_LAYER_base)

set(KORVO_LAYER_os/com)
set(KORVO_LAYER_os/process base)
set(KORVO_LAYER_os/files base os/process)
set(KORVO_LAYER_os/window base os/process)
set(KORVO_LAYER_os/ddraw base os/com os/process os/window)
set(KORVO_LAYER_os/fonts os/ddraw os/files os/window)
set(KORVO_LAYER_os/dinput os/com os/process os/window)
set(KORVO_LAYER_os/decoders base os/com)
set(KORVO_LAYER_os/image os/decoders os/files)
set(KORVO_LAYER_os/sound base os/decoders os/files os/process os/window)
set(KORVO_LAYER_os/media base os/ddraw os/decoders os/process os/sound)
set(KORVO_LAYER_os/winsock os/process)
set(KORVO_LAYER_os/dplay os/com os/process os/winsock)

set(KORVO_LAYER_core base os/process platform)
set(KORVO_LAYER_platform base os/ddraw os/decoders os/dinput os/files os/process os/sound
  os/window)
set(KORVO_LAYER_graphics base core input platform os/ddraw os/decoders os/files os/fonts
  os/image os/process os/window)
set(KORVO_LAYER_input base core platform os/dinput os/process os/window)
set(KORVO_LAYER_audio base core platform os/sound)
set(KORVO_LAYER_io base core platform os/files)
set(KORVO_LAYER_net base core io platform os/dplay os/process os/window os/winsock)
set(KORVO_LAYER_host base core platform os/files os/process os/window
  graphics input audio io net)  # the registry holds every command module's link functions
