def load_review():
    return 1
