"""Options every example shares: the backend and low-CPU pacing (on unless the library lacks it)."""

import argparse

import morvik  # noqa: F401  (the package must be importable before the options are parsed)


def parser(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--backend", choices=morvik.BACKENDS, default=None,
                   help="hardware (default) or sim; the environment variable MORVIK_BACKEND overrides it")
    p.add_argument("--seconds", type=float, default=60.0, help="give up or stop after this long (default 60)")
    return p


def swarm(addresses, args, command_timeout=None):
    return morvik.Swarm(addresses, backend=args.backend, low_cpu=True, command_timeout=command_timeout)
