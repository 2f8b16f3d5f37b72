# The bench's Windows-free sources: what it reads (text, panels, scenarios, the
# variables), the flight by hand and the live session, the event log, the mixer, the
# drawing and the envelope's charts. Built into the bench's core library by both
# builds, the cross build's bench and the native tests and fuzzers, from this one list.
set(BENCH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/variables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/panel_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/scenario.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/expectations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/flight.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/mixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drawing/raster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drawing/drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drawing/lettering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/envelope/envelope_chart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/live/session.cpp)
set(BENCH_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
