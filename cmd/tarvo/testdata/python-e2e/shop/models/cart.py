def load_cart():
    return 1
