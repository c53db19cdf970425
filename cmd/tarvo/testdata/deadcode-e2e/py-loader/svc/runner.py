from svc import steps


def run_all(db):
    for name, fn in sorted(vars(steps).items()):
        if name.startswith("m0") and callable(fn):
            fn(db)
