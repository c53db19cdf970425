from . import invoice, ledger, payment, tax
