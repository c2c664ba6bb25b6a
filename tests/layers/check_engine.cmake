# The log engine stands without the screen: no file under log/ includes a header of the
# layers above or beside it, or one that reaches the terminal. Its include root already
# keeps the project's other folders out of reach; this names the system headers too.
file(GLOB sources "${SOURCE_DIR}/log/*.h" "${SOURCE_DIR}/log/*.cpp")
set(failed "")
foreach(source ${sources})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "[\"<](viewer|widgets|screen|input|platform)/"
       OR line MATCHES "<(termios|term|curses|ncurses|sys/ioctl)\\.h>")
      string(APPEND failed "${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "log/ reaches outside the engine:\n${failed}")
endif()
