package com.acme.core.service

import com.acme.core.model.{User, UserRepo => Repository, _}
import com.acme.core.model.Status
import com.acme.util.Clock
import scala.collection.mutable

class UserService(repo: Repository, clock: Clock) {
  private val cache = mutable.Map.empty[Long, User]

  def loadAll(ids: List[Long]): List[User] =
    ids.map { id => repo.load(id); cache.getOrElse(id, User.empty) }

  def names(users: List[User]): List[String] =
    for (u <- users if u.name.nonEmpty) yield u.name

  def touch(users: List[User]): Unit =
    for (u <- users) clock.tick(u.id)

  def first(users: List[User]): Option[User] =
    users.headOption.foreach { u => audit(u) }
    users.headOption

  def audit(u: User): Unit = println(u)

  def fresh(): UserService = new UserService(repo, new Clock())
}

given Ordering[User] = Ordering.by(_.id)
given userShow: Show[User] with
  def show(u: User): String = u.name

extension (u: User) def label: String = u.name.toUpperCase
