package com.acme.core
package model

import scala.concurrent.Future

case class User(id: Long, name: String)

object User {
  def empty: User = User(0L, "")
}

case object Anonymous

sealed trait Status
object Status {
  case object Active extends Status
  case object Blocked extends Status
}

enum Role {
  case Admin, Member
  case Guest(reason: String) extends Role
}

trait UserRepo {
  def load(id: Long): Future[User]
  def all: List[User] = List.empty
}

type UserId = Long
