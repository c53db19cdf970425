package com.acme.core.db

import slick.jdbc.PostgresProfile.api._
import com.acme.core.model.User

class Users(tag: Tag) extends Table[User](tag, "users") {
  def id = column[Long]("id", O.PrimaryKey)
  def name = column[String]("name")
  def * = (id, name).mapTo[User]
}

object Db {
  def byId(db: Database, id: Long) = db.run(users.filter(_.id === id).result)
}
