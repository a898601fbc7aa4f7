"""The ROS 2 message package shipped beside the bridge (share/morvik-link/ros2/morvik_msgs) holds
the same types as the IDL the bridge is built from, field by field and type by type, and the
bridge's copies of ROS 2's own types (cmd_vel, odom) are laid out as ROS 2 defines them: a
difference would not stop the topics from matching, it would garble every message."""

import os
import re
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from message_files import Field, Type, differences, parse_msg, read_idl

PACKAGE = Path(os.environ.get("MORVIK_ROS2_PACKAGE", ""))
IDL = Path(os.environ.get("MORVIK_IDL_DIR", ""))
VERSION = os.environ.get("MORVIK_VERSION", "")


def package_messages():
    return sorted(p.stem for p in (PACKAGE / "msg").glob("*.msg"))


def idl_struct(package: str, name: str):
    structs = read_idl(IDL / package / "msg" / f"{name}.idl")
    return structs[f"{package}::msg::dds_::{name}_"]


def test_every_bridge_type_has_its_message_and_no_more():
    idl_types = sorted(p.stem for p in (IDL / "morvik_msgs" / "msg").glob("*.idl"))
    assert idl_types, f"no IDL under {IDL}"
    assert package_messages() == idl_types


@pytest.mark.parametrize("name", ["BaseStation", "EmergencyStop", "RobotCommand", "RobotState"])
def test_a_message_agrees_with_its_idl_field_by_field(name):
    msg = parse_msg((PACKAGE / "msg" / f"{name}.msg").read_text(), "morvik_msgs")
    idl = idl_struct("morvik_msgs", name)
    assert msg.fields, name
    assert differences(msg, idl) == []


def test_a_difference_is_seen():
    # The comparison itself: two fields swapped, a bound changed, a constant's value changed.
    idl = idl_struct("morvik_msgs", "BaseStation")
    text = (PACKAGE / "msg" / "BaseStation.msg").read_text()
    swapped = text.replace("string port_path", "@@").replace("string host", "string port_path").replace("@@", "string host")
    assert differences(parse_msg(swapped, "morvik_msgs"), idl) != []
    assert differences(parse_msg(text.replace("[<=100]", "[<=99]"), "morvik_msgs"), idl) != []
    assert differences(parse_msg(text.replace("STATE_LOST=2", "STATE_LOST=3"), "morvik_msgs"), idl) != []
    assert differences(parse_msg(text.replace("int32 process_id", "uint32 process_id"), "morvik_msgs"), idl) != []


# ROS 2's own definitions of the standard types the bridge writes and reads (common_interfaces,
# rcl_interfaces), as the field's tools expect them.
ROS2_TYPES = {
    ("builtin_interfaces", "Time"): "int32 sec\nuint32 nanosec\n",
    ("std_msgs", "Header"): "builtin_interfaces/Time stamp\nstring frame_id\n",
    ("geometry_msgs", "Vector3"): "float64 x\nfloat64 y\nfloat64 z\n",
    ("geometry_msgs", "Twist"): "Vector3 linear\nVector3 angular\n",
    ("geometry_msgs", "Point"): "float64 x\nfloat64 y\nfloat64 z\n",
    ("geometry_msgs", "Quaternion"): "float64 x\nfloat64 y\nfloat64 z\nfloat64 w\n",
    ("geometry_msgs", "Pose"): "Point position\nQuaternion orientation\n",
    ("geometry_msgs", "PoseWithCovariance"): "Pose pose\nfloat64[36] covariance\n",
    ("geometry_msgs", "TwistWithCovariance"): "Twist twist\nfloat64[36] covariance\n",
    ("nav_msgs", "Odometry"): ("std_msgs/Header header\nstring child_frame_id\n"
                               "geometry_msgs/PoseWithCovariance pose\ngeometry_msgs/TwistWithCovariance twist\n"),
}


@pytest.mark.parametrize("package,name", sorted(ROS2_TYPES))
def test_the_bridges_copies_of_ros2_types_have_ros2s_layout(package, name):
    expected = parse_msg(ROS2_TYPES[(package, name)], package)
    assert differences(expected, idl_struct(package, name)) == []


def test_every_type_a_message_names_has_its_idl():
    # What a field refers to must exist for the bridge (and for a ROS 2 build: a dependency).
    named = set()
    for name in package_messages():
        for f in parse_msg((PACKAGE / "msg" / f"{name}.msg").read_text(), "morvik_msgs").fields:
            if "/" in f.type.base:
                named.add(f.type.base)
    assert named == {"builtin_interfaces/Time"}
    for base in named:
        package, name = base.split("/")
        assert (IDL / package / "msg" / f"{name}.idl").exists(), base


def test_the_package_builds_every_message_with_rosidl():
    cmake = (PACKAGE / "CMakeLists.txt").read_text()
    call = re.search(r"rosidl_generate_interfaces\(\$\{PROJECT_NAME\}(.*?)\)", cmake, re.S)
    assert call, "no rosidl_generate_interfaces call"
    listed = sorted(re.findall(r'"msg/(\w+)\.msg"', call[1]))
    assert listed == package_messages()
    assert "DEPENDENCIES builtin_interfaces" in call[1]
    assert re.search(r"^project\(morvik_msgs\)", cmake, re.M)

    package = ElementTree.parse(PACKAGE / "package.xml").getroot()
    assert package.get("format") == "3"
    assert package.findtext("name") == "morvik_msgs"
    assert package.findtext("version") == VERSION
    assert "rosidl_interface_packages" in [e.text for e in package.findall("member_of_group")]
    assert "builtin_interfaces" in [e.text for e in package.findall("depend")]
    assert "rosidl_default_generators" in [e.text for e in package.findall("buildtool_depend")]
    assert "rosidl_default_runtime" in [e.text for e in package.findall("exec_depend")]


def test_the_msg_reader_reads_the_forms_the_package_uses():
    struct = parse_msg("# c\nuint8 BIT=0x02  # c\nint32[8] a\nint32[<=100] b\nfloat64[] c\nTime d\nx/Y e\n", "p")
    assert struct.fields == [Field("a", Type("int32", "array", 8)), Field("b", Type("int32", "bounded", 100)),
                             Field("c", Type("float64", "unbounded")), Field("d", Type("p/Time")),
                             Field("e", Type("x/Y"))]
    assert [(c.name, c.value) for c in struct.constants] == [("BIT", 2)]
    for bad in ("int32 Bad", "int32 a 5", "string<=5 s"):
        with pytest.raises(ValueError):
            parse_msg(bad, "p")
