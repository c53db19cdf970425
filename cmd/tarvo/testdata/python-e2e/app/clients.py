import grpc
import httpx
import requests

import helloworld_pb2
import helloworld_pb2_grpc

BASE = "http://orders.internal"


def sync_orders():
    return requests.get(BASE + "/v1/orders")


async def push_invoice(invoice):
    async with httpx.AsyncClient() as c:
        return await c.post("http://billing.internal/v1/invoices", json=invoice)


def greet(name):
    channel = grpc.insecure_channel("localhost:50051")
    stub = helloworld_pb2_grpc.GreeterStub(channel)
    req = helloworld_pb2.HelloRequest(name=name)
    return stub.SayHello(req)
