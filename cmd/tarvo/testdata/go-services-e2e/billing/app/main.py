from fastapi import FastAPI

app = FastAPI()


@app.post("/invoices")
def create_invoice():
    return {"ok": True}
