# Runs `velvane cameras --json` with the virtual camera, no display, and checks the object it prints.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY VELVANE_CAMERA=virtual
          ${VELVANE} cameras --json
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velvane cameras --json exited with ${rc}: ${err}")
endif()

function(expect_equal actual expected what)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got '${actual}', expected '${expected}'\n${out}")
  endif()
endfunction()

# Position, name, number of modes, first and last mode, default mode.
foreach(check IN ITEMS "rear|Virtual Camera (rear)|32|640x480@1|3840x2160@30"
                       "front|Virtual Camera (front)|18|640x480@1|1920x1080@30")
  string(REPLACE "|" ";" check "${check}")
  list(GET check 0 position)
  list(GET check 1 name)
  list(GET check 2 count)
  list(GET check 3 first)
  list(GET check 4 last)

  string(JSON actual GET "${out}" ${position} name)
  expect_equal("${actual}" "${name}" "${position} name")
  string(JSON actual LENGTH "${out}" ${position} modes)
  expect_equal("${actual}" "${count}" "${position} mode count")

  math(EXPR lastIndex "${count} - 1")
  foreach(pair IN ITEMS "0|${first}" "${lastIndex}|${last}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 index)
    list(GET pair 1 expected)
    string(JSON w GET "${out}" ${position} modes ${index} width)
    string(JSON h GET "${out}" ${position} modes ${index} height)
    string(JSON fps GET "${out}" ${position} modes ${index} fps)
    expect_equal("${w}x${h}@${fps}" "${expected}" "${position} mode ${index}")
  endforeach()

  # The modes run in mode order: area never shrinks, and within a size the rate rises.
  set(previousArea 0)
  set(previousFps 0)
  foreach(index RANGE ${lastIndex})
    string(JSON w GET "${out}" ${position} modes ${index} width)
    string(JSON h GET "${out}" ${position} modes ${index} height)
    string(JSON fps GET "${out}" ${position} modes ${index} fps)
    math(EXPR area "${w} * ${h}")
    if(area LESS previousArea OR (area EQUAL previousArea AND NOT fps GREATER previousFps))
      message(FATAL_ERROR "${position}: mode ${index} (${w}x${h}@${fps}) out of order\n${out}")
    endif()
    set(previousArea ${area})
    set(previousFps ${fps})
  endforeach()

  string(JSON w GET "${out}" ${position} default width)
  string(JSON h GET "${out}" ${position} default height)
  string(JSON fps GET "${out}" ${position} default fps)
  expect_equal("${w}x${h}@${fps}" "1920x1080@30" "${position} default")
endforeach()
