"""Who may do what on a DDS Security domain, each a row, across network namespaces: a bridge of a
keystore on one host, and on another host clients of every kind the lab may meet. The keystore
is made with morvik-dds keystore as a user makes it; the faults (another keystore, a tampered
permissions file, an expired certificate) are made the way they come about."""

from __future__ import annotations

import datetime
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import PROGRAM_DIR, Process, bridge_argv
from hosts import make_hosts, start_on  # noqa: F401

HERE = Path(__file__).resolve().parent
ROBOTS = [3000, 3001]
# Long enough for an enrolled client, which sees the bridge in well under a second; what the
# refused clients get (nothing) is judged after an enrolled one beside them got everything.
PROBE_S = 8.0


def keystore(*args):
    done = subprocess.run([str(PROGRAM_DIR / "morvik-dds-sim"), "keystore", *map(str, args)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def expire_certificate(store: Path, enclave: Path):
    """cert.pem again, signed by the keystore's identity CA, but whose validity ended an hour ago."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization

    ca_cert = x509.load_pem_x509_certificate((store / "public/identity_ca.cert.pem").read_bytes())
    ca_key = serialization.load_pem_private_key((store / "private/identity_ca.key.pem").read_bytes(), None)
    old = x509.load_pem_x509_certificate((enclave / "cert.pem").read_bytes())
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(old.subject).issuer_name(ca_cert.subject)
            .public_key(old.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=2)).not_valid_after(now - datetime.timedelta(hours=1))
            .sign(ca_key, hashes.SHA256()))
    (enclave / "cert.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))


def security_xml(enclave: Path) -> str:
    """A Security section naming the enclave's files straight to Cyclone: a client that skips
    morvik's own check of them."""
    f = lambda name: f"file:{enclave / name}"
    return ('<CycloneDDS xmlns="https://cdds.io/config"><Domain id="any"><Security>'
            f'<Authentication><IdentityCA>{f("identity_ca.cert.pem")}</IdentityCA>'
            f'<IdentityCertificate>{f("cert.pem")}</IdentityCertificate>'
            f'<PrivateKey>{f("key.pem")}</PrivateKey></Authentication>'
            f'<AccessControl><PermissionsCA>{f("permissions_ca.cert.pem")}</PermissionsCA>'
            f'<Governance>{f("governance.p7s")}</Governance><Permissions>{f("permissions.p7s")}</Permissions>'
            '</AccessControl><Cryptographic/></Security></Domain></CycloneDDS>')


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    root = tmp_path_factory.mktemp("keys")
    store, other = root / "lab", root / "other"
    keystore("create", store)
    keystore("create", other)
    for name, role, *more in [("bridge", "bridge"), ("commander", "commander"), ("observer", "observer"),
                              ("limited", "commander", "--robots", ROBOTS[0]), ("expired", "commander"),
                              ("tampered", "commander")]:
        keystore("enroll", store, name, "--role", role, *more)
    keystore("enroll", other, "commander", "--role", "commander")
    enclaves = store / "enclaves"
    expire_certificate(store, enclaves / "expired")
    # The observer's permissions, edited to grant it the commands: its signature no longer holds.
    tampered = enclaves / "tampered" / "permissions.p7s"
    text = tampered.read_text()
    assert "<subscribe>" in text
    tampered.write_text(text.replace("<subscribe>", "<publish><topics><topic>rt/robot_*/cmd_vel</topic>"
                                                    "</topics></publish><subscribe>", 1))
    return {"lab": enclaves, "other": other / "enclaves"}


@pytest.fixture
def lab(keys):
    yield from make_hosts(2)


def probe(hosts, started, enclave=None, uri=None):
    """The client on the second host; `uri` is added to its DDS configuration."""
    env = hosts.env(MORVIK_DDS_SECURITY=enclave)
    if uri is not None:
        env["CYCLONEDDS_URI"] += "," + uri
    argv = ["/usr/bin/python3", str(HERE / "secure_client.py"), "probe", str(PROBE_S), *map(str, ROBOTS)]
    p = Process(argv, env=env, netns=hosts.names[1])
    started.append(p)
    return p


def outcome(p):
    lines = [p.wait_line("probe: ")[len("probe: "):]]
    if lines[0].startswith("refused"):
        return {"refused": lines[0]}
    lines += [p.wait_line(f"probe: command {a}") for a in ROBOTS] + [p.wait_line("probe: estop")]
    return {"online": int(lines[0].split()[1]),
            **{a: line.split()[3] for a, line in zip(ROBOTS, lines[1:-1])},
            "estop": lines[-1].split()[2]}


def test_who_may_do_what(lab, keys):
    hosts, started = lab
    start_on(hosts, started, 0, bridge_argv(ROBOTS, "--security", keys["lab"] / "bridge"), "morvik-dds: serving")
    lab_keys, other_keys = keys["lab"], keys["other"]

    # The enrolled commander first: it proves the bridge is there and talks to the right ones.
    commander = outcome(probe(hosts, started, lab_keys / "commander"))
    assert commander == {"online": 2, ROBOTS[0]: "delivered", ROBOTS[1]: "delivered", "estop": "allowed"}

    rows = [
        # (who, how it joins, what it gets)
        ("observer", dict(enclave=lab_keys / "observer"),
         {"online": 2, ROBOTS[0]: "refused", ROBOTS[1]: "refused", "estop": "refused"}),
        ("commander limited to the first robot", dict(enclave=lab_keys / "limited"),
         {"online": 2, ROBOTS[0]: "delivered", ROBOTS[1]: "refused", "estop": "allowed"}),
        ("commander of another keystore", dict(enclave=other_keys / "commander"),
         {"online": 0, ROBOTS[0]: "unreachable", ROBOTS[1]: "unreachable", "estop": "allowed"}),
        ("unsecured client", dict(),
         {"online": 0, ROBOTS[0]: "unreachable", ROBOTS[1]: "unreachable", "estop": "allowed"}),
    ]
    for who, how, expected in rows:
        assert outcome(probe(hosts, started, **how)) == expected, who

    # Faulty enclaves: refused at the start, one line naming the file and why.
    refusals = [
        ("tampered permissions", lab_keys / "tampered", "permissions.p7s: signature not valid"),
        ("expired certificate", lab_keys / "expired", "cert.pem: expired on"),
        ("missing enclave", lab_keys / "nobody", "no such enclave folder"),
    ]
    for who, enclave, reason in refusals:
        said = outcome(probe(hosts, started, enclave=enclave))
        assert "refused" in said and reason in said["refused"], (who, said)

    # The same faulty files given straight to Cyclone, skipping morvik's own check: Cyclone refuses
    # the participant too, and its reason comes out of its log.
    for who, enclave, reason in [("tampered permissions", lab_keys / "tampered", "signature failure"),
                                 ("expired certificate", lab_keys / "expired", "certificate has expired")]:
        said = outcome(probe(hosts, started, uri=security_xml(enclave)))
        assert "refused" in said and "cannot create DDS participant" in said["refused"], (who, said)
        assert reason in said["refused"], (who, said)


def test_a_bridge_with_a_faulty_enclave_refuses_to_start(keys, tmp_path):
    partial = tmp_path / "partial"
    shutil.copytree(keys["lab"] / "bridge", partial)
    (partial / "governance.p7s").unlink()
    for enclave, reason in [(partial, f"{partial}/governance.p7s: missing"),
                            (keys["lab"] / "expired", "cert.pem: expired on")]:
        p = Process(bridge_argv(ROBOTS, "--security", enclave))
        line = p.wait_line("morvik-dds: security:")
        assert reason in line
        assert p.proc.wait(timeout=60) == 1
    wrong_domain = Process(bridge_argv(ROBOTS, "--domain", "3", "--security", keys["lab"] / "bridge"))
    assert "governs DDS domain 0, not 3" in wrong_domain.wait_line("morvik-dds: security:")
    assert wrong_domain.proc.wait(timeout=60) == 1


def test_the_python_arguments_are_checked_before_anything_joins(keys, tmp_path):
    import morvik.remote

    for bad in ["", 42, ["a"]]:
        with pytest.raises(ValueError):
            morvik.remote.Swarm([3000], timeout=0, security=bad)
    with pytest.raises(ValueError):
        morvik.remote.estop(bridges=0, security=keys["lab"] / "commander")
    # A faulty enclave: the one line names the file.
    with pytest.raises(RuntimeError, match=r"security: .*nobody: no such enclave folder"):
        morvik.remote.Swarm([3000], timeout=0, security=tmp_path / "nobody")
    with pytest.raises(RuntimeError, match=r"governs DDS domain 0, not 5"):
        morvik.remote.estop(domain=5, security=keys["lab"] / "commander")
