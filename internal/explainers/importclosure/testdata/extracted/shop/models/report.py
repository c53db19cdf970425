def load_report():
    return 1
