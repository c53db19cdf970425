package com.acme.api

import cats.effect.IO
import org.http4s.HttpRoutes
import org.http4s.dsl.io._

object HelloRoutes {
  val routes = HttpRoutes.of[IO] {
    case GET -> Root / "hello" / name => Ok(s"Hello, $name")
    case POST -> Root / "orders" / IntVar(orderId) => Ok(orderId.toString)
  }
}
