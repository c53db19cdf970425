def load_user():
    return 1
