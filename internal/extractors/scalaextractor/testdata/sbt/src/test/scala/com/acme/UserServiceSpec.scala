package com.acme

import org.scalatest.flatspec.AnyFlatSpec
import org.scalatest.matchers.should.Matchers
import com.acme.core.service.UserService

class UserServiceSpec extends AnyFlatSpec with Matchers {
  "UserService" should "load users" in {
    val repo = new InMemoryRepo()
    val svc = new UserService(repo, new com.acme.util.Clock())
    svc.loadAll(List(1L)) shouldBe List(User(1L, "a"))
    UserValidator.validate(User(1L, "a"))
  }
}
