"""The native modules bind every function and shared constant the public headers declare, so that a
function added to a header later cannot be forgotten here."""

import pathlib
import re

import pytest

from morvik import _link_hardware, _link_sim

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADERS = {
    "morvik-link.h": ROOT / "library" / "include" / "morvik-link.h",
    "morvik-sim.h": ROOT / "sim" / "include" / "morvik-sim.h",
    "morvik-view.h": ROOT / "view" / "include" / "morvik-view.h",
    "morvik-track.h": ROOT / "track" / "include" / "morvik-track.h",
}
# The tracker's options struct is filled by morvikTrackOpen's binding from its arguments.
BUILT_BY_THE_BINDING = {"morvikTrackDefaultOptions"}
# The camera tracker is in the modules only where it was built (it needs OpenCV).
TRACK = ("morvik-track.h",) if hasattr(_link_hardware, "morvikTrackOpen") else ()

# Left out on purpose. They take arrays indexed by registration order whose length the call never
# sees; the whole-swarm arrays (setSpeedRows, setRgbRows, proximityRows, ...) do their work robot by
# robot on the address list instead, so a registration changed by another thread cannot make the
# library read or write past a Python buffer.
BY_REGISTRATION_ORDER = {
    "setLeftSpeedForAll", "setRightSpeedForAll", "setRedForAll", "setGreenForAll", "setBlueForAll",
    "setCompletePacketForAll", "getAllProximityFromAll", "getAllProximityAmbientFromAll",
    "getAllGroundFromAll", "getAllGroundAmbientFromAll",
}

_COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
_DECLARATION = re.compile(r"\bMORVIK_(?:LINK|SIM|VIEW|TRACK)_API\b[^;{}()]*?\b(\w+)\s*\(")
_CONSTANT = re.compile(r"^#define\s+(MORVIK_(?:MAX_ROBOTS|ROBOTS_PER_PACKET|EXCHANGE_PERIOD_US|BASE_STATION_\w+|FLAG\d_\w+|STATUS_\w+))\s+(\w+)\s*$",
                       re.M)


_DIRECTIVE = re.compile(r"^\s*#.*$", re.M)


def declared(header):
    code = _DIRECTIVE.sub("", _COMMENT.sub(" ", HEADERS[header].read_text()))
    return set(_DECLARATION.findall(code))


def test_the_header_parser_finds_the_declarations():
    # A parser that found nothing would let every later check pass.
    assert {"startCommunication", "getRFQuality", "setCompletePacketForAll"} <= declared("morvik-link.h")
    assert {"morvikSimReset", "morvikSimGetCallCounts"} <= declared("morvik-sim.h")
    assert {"morvikViewStart", "morvikViewStop"} <= declared("morvik-view.h")
    assert {"morvikTrackOpen", "morvikTrackGetPose"} | BUILT_BY_THE_BINDING <= declared("morvik-track.h")
    assert BY_REGISTRATION_ORDER <= declared("morvik-link.h")  # an exception for a function gone is stale


@pytest.mark.parametrize(
    "module, headers",
    [
        (_link_hardware, ("morvik-link.h", "morvik-view.h") + TRACK),
        (_link_sim, ("morvik-link.h", "morvik-view.h", "morvik-sim.h") + TRACK),
    ],
    ids=["hardware", "sim"],
)
def test_every_declared_function_is_bound_or_left_out_on_purpose(module, headers):
    functions = set().union(*(declared(h) for h in headers))
    unbound = sorted(f for f in functions - BY_REGISTRATION_ORDER - BUILT_BY_THE_BINDING
                     if not callable(getattr(module, f, None)))
    assert unbound == []
    assert not any(hasattr(module, f) for f in BY_REGISTRATION_ORDER)


def test_the_hardware_module_has_no_simulator_control():
    assert [f for f in declared("morvik-sim.h") if hasattr(_link_hardware, f)] == []


@pytest.mark.parametrize("module", [_link_hardware, _link_sim], ids=["hardware", "sim"])
def test_every_shared_constant_is_bound_with_the_header_value(module):
    constants = {name: int(value.rstrip("uU"), 0)
                 for name, value in _CONSTANT.findall(_COMMENT.sub(" ", HEADERS["morvik-link.h"].read_text()))}
    assert {"MORVIK_MAX_ROBOTS", "MORVIK_ROBOTS_PER_PACKET", "MORVIK_EXCHANGE_PERIOD_US", "MORVIK_BASE_STATION_LOST",
            "MORVIK_FLAG0_FRONT_IR"} <= set(constants)
    assert {name: getattr(module, name, None) for name in constants} == constants


@pytest.mark.parametrize("robots, groups", [(0, 0), (1, 1), (4, 1), (5, 2), (99, 25), (100, 25)])
def test_packet_groups_round_up(robots, groups):
    assert _link_sim.packetGroups(robots) == groups


@pytest.mark.parametrize("robots", [-1, 101])
def test_packet_groups_refuse_counts_beyond_the_table(robots):
    with pytest.raises(ValueError, match="0..100"):
        _link_sim.packetGroups(robots)
