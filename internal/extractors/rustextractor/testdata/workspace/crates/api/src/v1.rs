use axum::{routing, routing::get, Router};
use std::fs::File;
use tracing::instrument;

use crate::models::User;

pub fn routes() -> Router {
    Router::new()
        .route("/users", get(list).post(create).layer(TraceLayer::new()))
        .route("/legacy", routing::get(list))
}

#[instrument(skip(pool), fields(count = compute()))]
pub async fn list(pool: Pool) -> Vec<User> {
    let rows = sqlx::query_as::<_, User>("select * from users").fetch_all(&pool).await?;
    for row in rows.iter() {
        if row.active && row.id > 0 {
            audit(row);
        }
    }
    rows
}

pub async fn create(body: String) -> User {
    let f = File::open("seed.json");
    User::new(&body)
}

fn audit(u: &User) {
    println!("{}", describe(u));
}

fn describe(u: &User) -> String {
    format!("{}", u.id)
}

fn compute() -> usize {
    0
}
