mod users;

use axum::{routing::post, Router};

#[tokio::main]
async fn main() {
    let app = Router::new().route("/api/users", post(users::create_user));
    let listener = tokio::net::TcpListener::bind("0.0.0.0:3000").await.unwrap();
    axum::serve(listener, app).await.unwrap();
}
