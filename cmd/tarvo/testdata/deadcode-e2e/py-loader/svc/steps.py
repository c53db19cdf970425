def m001_create_users(db):
    return db


def m002_add_email(db):
    return db


# Dead: the loader only runs the m0 family.
def orphan_step(db):
    return db
