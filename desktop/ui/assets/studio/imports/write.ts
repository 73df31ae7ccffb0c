// Pieced writes live in the library layer, where the assistant's page writes its styled pictures too.
export * from "../../library/pieces";
