package com.acme.api

import sttp.client3._
import play.api.libs.ws.WSClient

class Clients(ws: WSClient) {
  def users() = basicRequest.get(uri"/api/users")
  def orders() = basicRequest.get(uri"https://user:token@api.example.com:8443/v1/orders?key=secret")
  def health() = ws.url("/health").get()
  def create(base: String) = basicRequest.post(uri"$base/orders")
}
