package com.acme.api

import org.apache.pekko.http.scaladsl.server.Directives._
import org.apache.pekko.http.scaladsl.server.Route
import com.acme.core.service.UserService

class Routes(service: UserService) {
  val route: Route =
    pathPrefix("api") {
      path("users" / IntNumber) { id =>
        get {
          complete(service.loadAll(List(id.toLong)).toString)
        } ~ post {
          complete("created")
        }
      }
    } ~ (path("health") & get) {
      complete("ok")
    }
}
