# cmake -DRUVU=PROGRAM -DDISC=DIR -DWORK=DIR -DINPUT=FILE -DBACK_INPUT=FILE -DGOLDEN=DIR -DDAMAGED=DIR -P LevelFailures.cmake
# A level that cannot be loaded shows the error screen with the level's
# name and the reason until the player confirms it with A, and the front
# end then shows its menus; a --level the disc lacks is refused at start,
# right after the archives are mounted, with status 2. Each case damages a copy of the sample disc: a level of
# random bytes, one cut short, a random section. The cut level's screen,
# and the main menu after it is confirmed (BACK_INPUT), are compared with
# their golden pictures (written there with RUVU_UPDATE_GOLDEN set).

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${DISC}/ DESTINATION ${WORK}/disc)
set(world ${WORK}/disc/world)
set(saved ${WORK}/saved)
file(MAKE_DIRECTORY ${saved})
foreach(name Room_Sample.lvl Room_Sample_Mats.sec)
  file(COPY_FILE ${world}/${name} ${saved}/${name})
endforeach()
# Bytes that are no text: a skeleton of the disc.
set(random ${WORK}/disc/skeletal/guru.skb)

function(run_case name status expected)
  if(NOT input)
    set(input ${INPUT})
  endif()
  execute_process(COMMAND ${RUVU} --disc ${WORK}/disc --out ${WORK}/out-${name} --nand ${WORK}/nand
                          --frames ${frames} --png-last --input ${input} ${ARGN}
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(last_out "${out}" PARENT_SCOPE)
  if(NOT got STREQUAL "${status}")
    message(FATAL_ERROR "${name}: the run ended with ${got}, not ${status}:\n${out}")
  endif()
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${name}: the run said\n${out}\nwhich does not match ${expected}")
  endif()
  if(status STREQUAL "0" AND NOT EXISTS ${WORK}/out-${name}/last_frame.png)
    message(FATAL_ERROR "${name}: the run left no last frame")
  endif()
endfunction()

set(update FALSE)
if(DEFINED ENV{RUVU_UPDATE_GOLDEN} AND NOT "$ENV{RUVU_UPDATE_GOLDEN}" STREQUAL "0")
  set(update TRUE)
endif()
function(compare_golden name picture)
  set(golden ${GOLDEN}/${picture})
  if(update)
    file(COPY_FILE ${WORK}/out-${name}/last_frame.png ${golden})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out-${name}/last_frame.png ${golden}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${name}: the last frame differs from ${golden} (RUVU_UPDATE_GOLDEN=1 writes it)")
  endif()
endfunction()

# The error screen is still up at frame 250 (only the reminder's A is pressed).
set(frames 250)

# A level of random bytes, named on the command line.
file(COPY_FILE ${random} ${world}/Random.lvl)
run_case(random 0 "[*][*]ERROR[*][*]: Can't load level Random[.]lvl[.]\n" --level Random.lvl)

# The sample level cut short in the middle of an actor.
file(READ ${saved}/Room_Sample.lvl level)
string(LENGTH "${level}" length)
math(EXPR half "${length} / 2")
string(SUBSTRING "${level}" 0 ${half} cut)
file(WRITE ${world}/Room_Sample.lvl "${cut}")
run_case(cut 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
compare_golden(cut level_error_cut.png)
# A confirms the screen: the menus show, at the main menu.
set(frames 320)
set(input ${BACK_INPUT})
run_case(back 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
compare_golden(back level_error_back.png)
set(frames 250)
unset(input)
file(COPY_FILE ${saved}/Room_Sample.lvl ${world}/Room_Sample.lvl)

# A section of random bytes.
file(COPY_FILE ${random} ${world}/Room_Sample_Mats.sec)
run_case(section 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
file(COPY_FILE ${saved}/Room_Sample_Mats.sec ${world}/Room_Sample_Mats.sec)

# A --level the disc lacks is refused before anything shows: as soon as the
# archives it could be in are mounted, before the rest of the start-up.
run_case(absent 2 "} CPod::mountDefaultPodFiles\nruvu: the disc has no level 'NoSuch.lvl' in its world directory\n$"
         --level NoSuch.lvl)

# Damaged physics data and level values no level can mean (DAMAGED holds the
# files): each shows the level's error screen with its reason, or plays, and
# never ends the game, hangs or crashes.
function(run_damaged name file level expected)
  get_filename_component(leaf ${file} NAME)
  set(target ${WORK}/disc/${ARGN})
  file(COPY_FILE ${target} ${saved}/${leaf}.kept)
  file(COPY_FILE ${DAMAGED}/${file} ${target})
  run_case(${name} 0 "${expected}" --level ${level})
  set(last_out "${last_out}" PARENT_SCOPE)
  file(COPY_FILE ${saved}/${leaf}.kept ${target})
endfunction()
set(error "[*][*]ERROR[*][*]: [^\n]*")
run_damaged(joint_type physics_demo_anchor_joint_type_5.lvl Physics_Demo.lvl
            "${error}Physics_Demo.*CBoxActor 'SwingSeat' Invalid Joint Type 5" world/Physics_Demo.lvl)
run_damaged(no_anchor_actor physics_demo_anchor_without_actor.lvl Physics_Demo.lvl
            "${error}Physics_Demo.*'ChainBottom' - no anchorActor specified" world/Physics_Demo.lvl)
run_damaged(no_geom physics_demo_box_without_geom.lvl Physics_Demo.lvl
            "${error}Physics_Demo.*Collision primitive 7 is not one a box may have" world/Physics_Demo.lvl)
run_damaged(self_weld physics_demo_crate_welded_to_itself.lvl Physics_Demo.lvl
            "${error}Physics_Demo.*joins 'WeldCrate_1' to itself" world/Physics_Demo.lvl)
run_damaged(self_anchor physics_demo_box_anchored_to_itself.lvl Physics_Demo.lvl
            "${error}Physics_Demo.*CBoxActor 'ChainBottom' is anchored to itself" world/Physics_Demo.lvl)
run_damaged(old_crate crate_of_another_version.phys2b Floor_1_Hall.lvl
            "${error}Floor_1_Hall.*Incorrect file version 5 - current version is 6 in 'crate[.]phys"
            physics/crate.phys2b)
run_damaged(thin_figure figure_cylinder_of_no_length.sbs Physics_Demo.lvl
            "${error}Physics_Demo.*is a cylinder of radius 0[.]5 and length -0[.]4, below 0[.]01 in 'figure[.]sbs'"
            skeletal/figure.sbs)
# A pair anchored to each other is a level that plays.
run_damaged(anchored_pair physics_demo_boxes_anchored_to_each_other.lvl Physics_Demo.lvl ".*" world/Physics_Demo.lvl)
if(last_out MATCHES "[*][*]ERROR[*][*]")
  message(FATAL_ERROR "anchored_pair: the level did not play:\n${last_out}")
endif()
