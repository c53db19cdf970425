mod users;

use axum::{routing::post, Router};
use utoipa::OpenApi;

#[tokio::main]
async fn main() {
    let app = Router::new()
        .route("/api/users", post(users::create_user))
        .route("/api/events", post(users::events::check));
    println!("{}", users::events::ApiDoc::openapi().info.title);
    let listener = tokio::net::TcpListener::bind("0.0.0.0:3000").await.unwrap();
    axum::serve(listener, app).await.unwrap();
}
