def load_stock():
    return 1
