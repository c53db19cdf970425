package io.acme.blog.api;

import static io.restassured.RestAssured.given;

import org.junit.jupiter.api.Test;

public class UsersApiTest {
  @Test
  public void updatesAUser() {
    given().body("{}").when().put("/users/{name}", "jane").then().statusCode(200);
  }

  private static String unusedFixture() {
    return "x";
  }
}
